#pragma once

// What the launch options do once the application has started: the menu inventory (written 0.2 s
// after launch, then the process ends), the appearance of this run, the view options on the current
// document, the window to bring up, and the screenshot after its delay, which ends the process: status
// 0 when the picture was written, 2 with one line naming the path and the reason when there was
// nothing to capture or the PNG could not be encoded or written.
//
// Beyond the documented keys: -ZELKShotWindow also takes "report" (the sheet in front of the document
// window, such as the import report) and "welcome"; -ZELKShotMenu TITLE opens that menu of the menu
// bar for the picture.

namespace ZelkVedur {

class Application;

namespace LaunchRun {

void apply(Application& app);

}  // namespace LaunchRun

}  // namespace ZelkVedur
