#pragma once

// A local folder of wheels for tests that install with pip, never from the network.

#include <filesystem>

#include <gtest/gtest.h>

#include "Platform/Process/ProcessRunner.hpp"

namespace DiduzPythonTest {

// A wheel of one module "zelkdemo" that defines ANSWER = 42, and a source archive of another package.
inline void makeWheelhouse(const std::filesystem::path& folder) {
    Platform::ProcessOptions run;
    run.executable = "/usr/bin/python3";
    run.arguments = {"-I", "-c",
                     "import sys, zipfile, os\n"
                     "d = sys.argv[1]\n"
                     "with zipfile.ZipFile(os.path.join(d, 'zelkdemo-1.0-py3-none-any.whl'), 'w') as z:\n"
                     "    z.writestr('zelkdemo.py', 'ANSWER = 42\\n')\n"
                     "    z.writestr('zelkdemo-1.0.dist-info/METADATA', 'Metadata-Version: 2.1\\nName: zelkdemo\\nVersion: 1.0\\n')\n"
                     "    z.writestr('zelkdemo-1.0.dist-info/WHEEL', 'Wheel-Version: 1.0\\nGenerator: test\\nRoot-Is-Purelib: true\\nTag: py3-none-any\\n')\n"
                     "    z.writestr('zelkdemo-1.0.dist-info/RECORD', '')\n"
                     "open(os.path.join(d, 'sourceonly-1.0.tar.gz'), 'wb').write(b'not really')\n",
                     folder.string()};
    run.stdinMode = Platform::StdinMode::null;
    ASSERT_EQ(Platform::runProcess(run).exit.status(), 0);
}

}  // namespace DiduzPythonTest
