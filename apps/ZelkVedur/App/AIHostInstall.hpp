#pragma once

// The application's side of the AI host: the main-thread lookups the AI root needs (which workbook is in
// the active window, what each window shows), the root itself built from the launch arguments, its
// services handed to the automation host for the API's AI and agent routes, and the desktop bus's Ask
// answered by the root's one-shot questions.

#include <memory>

namespace ZelkVedur {

class Application;

namespace Scripting {
class Assistant;
}

namespace AIHostInstall {

// Main thread, before the automation host is installed. Builds the AI root and connects the API.
void install(Application& app);
// The assistant the desktop bus's Ask puts its questions to.
std::shared_ptr<Scripting::Assistant> assistant();

}  // namespace AIHostInstall

}  // namespace ZelkVedur
