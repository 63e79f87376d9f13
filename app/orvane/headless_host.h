// orvane, the headless host: it plays the host application on this platform. It loads the
// plug-ins of its plug-in folder, opens a scene file, and carries out the plug-ins' menu actions
// and dialogs with the messages a user's actions would send. What the user would see (message
// boxes, progress bars) is printed; the plug-ins cannot tell the difference.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sdk/actions.h"
#include "sdk/geom.h"
#include "sdk/plugin.h"
#include "sdk/window.h"

class IMenuManager;
class INode;
class Interface;

// Exit statuses.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;  // the system reported a failure, or there was nothing to export
constexpr int kExitUsage = 2;    // bad command line, unreadable scene file, no plug-in started

// The core module that the plug-in of this host release loads from its own folder.
constexpr char kCoreModuleFile[] = "OrvaneCore2015.so";

// --- command_line.cpp: what the user asked for ---

enum class Command { Export, Render, Panorama, Menu, Script, About, Update, Help, Version };

struct Options {
  Command command = Command::Help;
  std::string sceneFile;                 // export: the scene to open; script: one to open first, if any
  std::string scriptFile;                // script: the script to run
  std::string pluginFolder;              // --plugins; empty: the setting, else beside the program
  std::optional<std::string> tokenFile;  // --token-file; "-" is standard input
  std::vector<std::string> mapFolders;   // --map-path, in order
  std::optional<int> time;               // --time, in the host's ticks
  // render: the picture to write, its size, and the camera node to look through (else the
  // active viewport).
  std::string outputFile;            // --output
  std::optional<int> width, height;  // --width, --height
  std::string cameraName;            // --camera (render, panorama)
  // panorama: the resolution typed or picked (256 to 4096 pick a choice) and the eye distance in
  // centimetres, as typed into the dialog; empty: the dialog's own.
  std::string panoramaSize;  // --size
  std::string eyeCm;         // --eye
  // panorama: a camera of the program's own at this point (scene units), level, looking toward
  // the other point (else the middle of the scene). Never given with --camera.
  std::optional<Point3> at;      // --at X,Y,Z
  std::optional<Point3> toward;  // --toward X,Y,Z; only with --at
};

// False with *error set to a one-line reason for an unknown option or command, a missing value
// or argument, and *usage to the command line whose --help explains it ("orvane render"). The
// options of every command (--plugins, --token-file, --map-path, --time) may stand before or
// after the command and the scene file; a command's own options come after the command. With
// --help or -h, the command is Help and *help the text to show.
bool ParseCommandLine(int argc, char** argv, Options* options, std::string* error, std::string* usage,
                      std::string* help);

// --- plugin_folder.cpp: the plug-in folder ---

// One loaded plug-in module and the utility plug-ins it runs, in creation order.
struct LoadedPlugin {
  std::string fileName;
  PluginModule module;
  std::vector<GUP*> utilities;
};

// --plugins, else the setting ORVANE_PLUGIN_DIR, else "../lib/orvane/plugins" from the program's
// folder when it exists (installed: PREFIX/bin -> PREFIX/lib/orvane/plugins), else "../plugins"
// (the build tree: build/bin -> build/plugins).
std::string ResolvePluginFolder(const Options& options);

// Loads every "*.gup" of folder in name order through its four exports, creates each utility
// class's object and starts it; a plug-in that declines or fails is deleted again and its module
// unloaded. False with *error set to one line when no plug-in started. The host must be
// installed (SetCOREInterface) first: plug-ins register their actions with it.
bool StartPlugins(const std::string& folder, std::vector<LoadedPlugin>* plugins, std::string* error);
// Stops and deletes the utilities in reverse order of starting, then unloads the modules.
void StopPlugins(std::vector<LoadedPlugin>* plugins);

// --- core_version.cpp ---

// "<version> Build(<six digits>)" of the core module in the plug-in folder, asked through its
// interface as the plug-in's About box does; false with *error set when it cannot be loaded.
bool ReadCoreVersion(const std::string& pluginFolder, std::string* text, std::string* error);

// --- token_source.cpp ---

// The upload token: from tokenFile (its first line; "-" reads standard input), else the setting
// ORVANE_TOKEN, else typed at a prompt without echo when standard input is a terminal. The token
// is never shown: *error never contains it.
bool ReadUploadToken(const Options& options, std::string* token, std::string* error);

// --- user_display.cpp: what the user sees ---

// Message boxes become "Caption: Text" lines on standard output; progress bars are drawn on
// standard error, live on a terminal and as a few percentage lines otherwise.
void InstallUserDisplay();
// Ends a live progress line, so the next output starts on a line of its own.
void FinishProgressLine();
// A note of the host program's own on standard error ("orvane: ...").
void Note(const std::string& text);
// The host's log as its entries arrive, as notes: "orvane: error: ...", "orvane: warning: ...",
// information without a prefix.
void ShowHostLog(Interface& host);
// A line of the host's script listener, shown on standard error as it comes.
void ShowListenerLine(const std::wstring& line);
// Whether a message box caption tells of success ("Success", "Information", "OK").
bool IsSuccessCaption(const std::wstring& caption);

// --- menu_listing.cpp ---

// The main menu bar's titles, each sub-menu's items indented below it with their default
// shortcuts ("Shift+F10").
std::string ListMenus(IMenuManager& menus);
// "Ctrl+Alt+Shift+<key>" for a virtual-key accelerator.
std::string ShortcutText(const ACCEL& shortcut);

// --- about_command.cpp ---

// The plug-in's action `id` (gup/pontel_ids.h): nullptr, with a note naming `command`, when no
// plug-in offers it.
ActionItem* FindOrvaneAction(Interface& host, int id, const char* command);
// Runs `action` as choosing its menu entry does and answers the dialog `dialogId` that it opened:
// nullptr, with a note naming `dialogName`, when none opened.
HWND OpenActionDialog(ActionItem& action, int dialogId, const char* dialogName);

// Opens the About box and prints its title and its version line; closes it again.
int RunAboutCommand(Interface& host);
// Presses the About box's "Check Updates" and answers every message box with OK, as a user
// would. 0 when the check ends in "Updated to latest version!" or "The Orvane plugin is the
// latest version!", 1 otherwise.
int RunUpdateCommand(Interface& host);

// --- render_command.cpp ---

// Renders the open scene with the host's renderer, from the named camera or the active viewport,
// and writes the picture as a PNG file, as a user asks the host for a preview. The renderer's
// listener lines go to standard error. Returns the exit status: 1 when the render or the file
// failed, 2 for a camera name that names no camera.
int RunRenderCommand(Interface& host, const Options& options);
// --- script_command.cpp ---

// Runs the script file in the installed host's script engine (ExecuteMAXScriptScript), as a
// plug-in would. kExitSuccess when it ran to its end, kExitFailure on a script error,
// kExitUsage when the file cannot be read.
int RunScriptCommand(const std::string& scriptFile);

// --- export_command.cpp ---

// Runs the plug-in's export command on the open scene as a user would: the action, then the
// dialog's token field and "Upload" button. Returns the exit status: success only when the run
// ended in a message box of success and the host's log holds no error.
int RunExportCommand(Interface& host, const std::string& token);
// "Export Panoram to Orvane" with the options' camera, size and eye distance and the token;
// the exit status as for export, from the message boxes of the run. With --at, or for a scene
// without cameras given no --camera, a camera is made first (panorama_camera.cpp) and picked in
// the dialog. A run refused for an unknown --camera ends with a note naming the scene's cameras,
// or --at when it has none.
int RunPanoramaCommand(Interface& host, const Options& options, const std::string& token);

// --- panorama_camera.cpp ---

// The name of the camera the program makes for a panorama.
constexpr wchar_t kPanoramaCameraName[] = L"Orvane Panorama Camera";

// A camera node as a user creates one for a panorama and looks through: named
// kPanoramaCameraName (numbered as the host numbers copies when a node has that name), at eye,
// level, looking toward target's horizontal direction, the host's default field of view. The
// active viewport then looks through it.
INode* AddPanoramaCamera(Interface& host, Point3 eye, Point3 target);
// The visible camera nodes, children before their parent: the ones the panorama dialog offers.
std::vector<INode*> OfferedCameras(Interface& host);
