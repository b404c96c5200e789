#pragma once

// An in-memory directory tree: the form in which a package is handed to hosts that write documents
// themselves, or received from them. Directories hold their children under keys; regular files
// hold bytes (or none); symbolic links are carried but never read.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace DiduzIO {

struct FileWrapper {
    enum class Kind : std::uint8_t { directory, regularFile, symbolicLink };

    Kind kind = Kind::directory;
    std::string preferredFilename;
    // A regular file's bytes; none for a file without contents.
    std::optional<std::vector<std::uint8_t>> contents;
    // A directory's children by the key under which it holds them.
    std::map<std::string, FileWrapper> children;

    static FileWrapper directory(std::string name = {}) {
        FileWrapper w;
        w.preferredFilename = std::move(name);
        return w;
    }
    static FileWrapper regularFile(std::string name, std::vector<std::uint8_t> bytes) {
        FileWrapper w;
        w.kind = Kind::regularFile;
        w.preferredFilename = std::move(name);
        w.contents = std::move(bytes);
        return w;
    }
    static FileWrapper symbolicLink(std::string name) {
        FileWrapper w;
        w.kind = Kind::symbolicLink;
        w.preferredFilename = std::move(name);
        return w;
    }

    bool isDirectory() const { return kind == Kind::directory; }
    bool isRegularFile() const { return kind == Kind::regularFile; }

    // Adds a child under its preferred file name, replacing a child of that name; returns it.
    FileWrapper& addFileWrapper(FileWrapper child) {
        std::string key = child.preferredFilename;
        return children.insert_or_assign(std::move(key), std::move(child)).first->second;
    }
};

}  // namespace DiduzIO
