// The command line of orvane, read with CLI11: one subcommand a command, the options that every
// command takes on the program itself (they may stand anywhere), and the checks CLI11 cannot make
// in the words the user typed.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/orvane/headless_host.h"

namespace {

// The description printed at the top of `orvane --help`, above the options CLI11 lists.
const char kDescription[] =
    "orvane: the headless host. It loads the plug-in folder, opens the scene and works the Orvane\n"
    "plug-in's menu and dialogs as a user would.";

// The program's help footer, set with app.footer below; each command's help shows kCommandFooter
// instead.
const char kFooter[] =
    "Command lines:\n"
    "  orvane export SCENE\n"
    "  orvane render SCENE --output FILE [--width W --height H] [--camera NAME]\n"
    "  orvane panorama SCENE [--camera NAME | --at X,Y,Z [--toward X,Y,Z]] [--size N] [--eye CM]\n"
    "  orvane menu | about | update\n"
    "  orvane script FILE.ms [SCENE]\n"
    "  orvane COMMAND --help            a command's own options\n"
    "\n"
    "SCENE is a scene description (*.scene.json) or a common 3D file. The upload token comes from\n"
    "--token-file FILE (\"-\": standard input), else ORVANE_TOKEN, else a prompt without echo on a\n"
    "terminal; never from the command line. Message boxes are printed as \"Caption: Text\" lines,\n"
    "the progress bar on standard error.\n"
    "Exit status: 0 success, 1 a failure the system reported or nothing to export, 2 a usage error,\n"
    "a scene file that cannot be read or no plug-in that starts. script: 0 when the script ran to\n"
    "its end, 1 on a script error, 2 for usage errors.\n"
    "Settings: ORVANE_INFO_SERVER, ORVANE_CA_FILE, ORVANE_TOKEN, ORVANE_PLUGIN_DIR, TMPDIR,\n"
    "ORVANE_IMPORT_SECONDS, ORVANE_IMPORT_MEMORY_MB, ORVANE_SCRIPT_BITMAP_MB (see man orvane).";

// Under each command's own help: the options it takes from the program.
const char kCommandFooter[] =
    "Every command also takes --plugins DIR, --token-file FILE, --map-path DIR and --time T, before\n"
    "or after it (see orvane --help).";

// Accepts any whole number that fits in an int, sign included: "4800" gives 4800, "48a" fails
// because end stops at 'a', and "-" fails because strtol reads nothing and leaves end at the '-'.
bool ParseTime(const std::string& text, int* time) {
  char* end = nullptr;
  // Cleared first, so an ERANGE seen afterwards comes from this strtol call and not from an
  // earlier one.
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  // The empty check is needed because strtol on "" leaves end at the '\0'. The explicit bounds
  // keep the cast below exact where long is wider than int.
  if (text.empty() || *end != '\0' || errno != 0 || value < -2147483647L - 1 || value > 2147483647L) return false;
  *time = static_cast<int>(value);
  return true;
}

// A point "X,Y,Z": three finite numbers, spaces allowed around each.
bool ParsePoint(const std::string& text, Point3* point) {
  // Filled one coordinate per pass; the point is only written once all three have passed.
  float coordinates[3];
  const char* at = text.c_str();
  for (int i = 0; i < 3; ++i) {
    char* end = nullptr;
    errno = 0;
    // strtof skips leading whitespace itself, so "1, 2 ,3" reads 1, then 2, then 3.
    const float value = std::strtof(at, &end);
    // end == at means no number was read at all. isfinite turns away the "inf" and "nan" that
    // strtof does accept.
    if (end == at || errno != 0 || !std::isfinite(value)) return false;
    while (*end == ' ') ++end;
    // The first two numbers must be followed by a comma and the last by the end of the text, so
    // "1,2" fails on its second pass and "1,2,3,4" fails on its third.
    if (*end != (i < 2 ? ',' : '\0')) return false;
    coordinates[i] = value;
    // Steps past the comma. After the third number this points past the '\0', but the loop ends
    // before it is read.
    at = end + 1;
  }
  *point = {coordinates[0], coordinates[1], coordinates[2]};
  return true;
}

// A render size: a whole number from 0 (which the renderer refuses with its own reason).
bool ParseSize(const std::string& text, int* size) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  // The range is 0 to 1000000. A leading '-' fails here rather than wrapping.
  if (text.empty() || *end != '\0' || errno != 0 || value < 0 || value > 1000000) return false;
  *size = static_cast<int>(value);
  return true;
}

// The texts as typed; checked after the parse, so that each error names what was typed.
struct Typed {
  // An empty string means the option was not given, so a value typed as empty ("--time=") counts
  // as absent too.
  std::string time, width, height, at, toward;
  std::string sceneOrExtra;  // a word after the commands that take none
};

// Checks time, width, height, at and toward in that order and reports only the first that fails.
// emplace gives each parser an engaged optional to write into.
bool CheckTyped(const Typed& typed, Options* options, std::string* error) {
  if (!typed.time.empty() && !ParseTime(typed.time, &options->time.emplace())) {
    *error = "--time needs a whole number of ticks, not \"" + typed.time + "\"";
    return false;
  }
  // A small table of references (name, typed text, target) so that one loop parses and reports
  // both sizes alike.
  const struct {
    const char* name;
    const std::string& text;
    std::optional<int>& value;
  } sizes[] = {{"--width", typed.width, options->width}, {"--height", typed.height, options->height}};
  for (const auto& size : sizes) {
    if (!size.text.empty() && !ParseSize(size.text, &size.value.emplace())) {
      *error = std::string(size.name) + " needs a whole number of pixels, not \"" + size.text + "\"";
      return false;
    }
  }
  const struct {
    const char* name;
    const std::string& text;
    std::optional<Point3>& value;
  } points[] = {{"--at", typed.at, options->at}, {"--toward", typed.toward, options->toward}};
  for (const auto& point : points) {
    if (!point.text.empty() && !ParsePoint(point.text, &point.value.emplace())) {
      *error = std::string(point.name) + " needs a point X,Y,Z, not \"" + point.text + "\"";
      return false;
    }
  }
  return true;
}

}  // namespace

bool ParseCommandLine(int argc, char** argv, Options* options, std::string* error, std::string* usage,
                      std::string* help) {
  *options = Options{};
  *usage = "orvane";
  Typed typed;
  bool version = false;
  // Kept as a plain string and moved into the optional only when non-empty (see below).
  std::string tokenFile;

  CLI::App app(kDescription, "orvane");
  app.set_help_flag("-h,--help", "print this help and exit");
  app.add_flag("--version", version, "print the core module's version and build number");
  // Given to the program, these options are read before or after the command and its scene.
  app.add_option("--plugins", options->pluginFolder,
                 "the plug-in folder (default: ORVANE_PLUGIN_DIR, else ../lib/orvane/plugins or ../plugins "
                 "beside this program)")
      ->type_name("DIR");
  app.add_option("--token-file", tokenFile, "read the upload token from the first line of FILE (\"-\": standard input)")
      ->type_name("FILE");
  // expected(1) with TakeAll makes each --map-path take one folder and keeps every repeat, in the
  // order typed.
  app.add_option("--map-path", options->mapFolders, "a folder where bitmaps are searched (repeatable)")
      ->type_name("DIR")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--time", typed.time, "the current animation time, in ticks (4800 a second)")->type_name("T");
  // fallthrough lets the program's options be recognised after a command's name as well.
  app.fallthrough();

  CLI::App* exportCommand = app.add_subcommand("export", "export SCENE and upload it, as the export dialog does");
  // export, render, panorama and script all write their SCENE into the same sceneFile field.
  exportCommand->add_option("SCENE", options->sceneFile, "the scene file");

  CLI::App* render = app.add_subcommand("render", "render SCENE's active view (or a camera) to a PNG file");
  render->add_option("SCENE", options->sceneFile, "the scene file");
  render->add_option("--output", options->outputFile, "the PNG file to write")->type_name("FILE");
  render->add_option("--width", typed.width, "the picture's width in pixels (default 640)")->type_name("W");
  render->add_option("--height", typed.height, "the picture's height in pixels (default 480)")->type_name("H");
  render->add_option("--camera", options->cameraName, "look through this camera node")->type_name("NAME");

  CLI::App* panorama = app.add_subcommand(
      "panorama", "render a stereo panorama of SCENE and publish it, as the panorama dialog does");
  panorama->add_option("SCENE", options->sceneFile, "the scene file");
  panorama->add_option("--camera", options->cameraName, "the camera to render from (default: the first)")
      ->type_name("NAME");
  panorama
      ->add_option("--at", typed.at,
                   "a level camera of its own at this point of the scene (a scene without cameras is seen from "
                   "its active view's eye)")
      ->type_name("X,Y,Z");
  panorama->add_option("--toward", typed.toward, "with --at: the point it looks toward (default: the scene's middle)")
      ->type_name("X,Y,Z");
  // --size and --eye stay as text: they are typed into the panorama dialog as given.
  panorama->add_option("--size", options->panoramaSize, "the faces' size: 256, 512, 1024, 2048 or 4096 (default 512)")
      ->type_name("N");
  panorama->add_option("--eye", options->eyeCm, "the eye distance in centimetres (default 6.5)")->type_name("CM");

  CLI::App* menu = app.add_subcommand("menu", "list the main menu bar and the plug-ins' menus");
  CLI::App* script = app.add_subcommand(
      "script", "run a script in the host (after opening SCENE); the listener is shown on standard error");
  script->add_option("FILE", options->scriptFile, "the script (.ms)");
  // Positionals fill in order: the first word is the script, the second the optional scene.
  script->add_option("SCENE", options->sceneFile, "a scene to open first");
  CLI::App* about = app.add_subcommand("about", "the About box: its title and version line");
  CLI::App* update = app.add_subcommand("update", "\"Check Updates\" in the About box, every offer accepted");
  // Extra words and unknown options are collected rather than refused by the library, so that
  // the message names the command or option as the user typed it.
  for (CLI::App* command : {exportCommand, render, panorama, menu, script, about, update}) {
    command->allow_extras();
    command->footer(kCommandFooter);
  }
  app.allow_extras();
  app.footer(kFooter);

  // The first command that the parse went into, or nullptr when no command word was given.
  const auto chosen = [&]() -> CLI::App* {
    for (CLI::App* command : {exportCommand, render, panorama, menu, script, about, update}) {
      if (command->parsed()) return command;
    }
    return nullptr;
  };
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    CLI::App* command = chosen();
    *help = command != nullptr ? command->help("orvane") : app.help();
    options->command = Command::Help;
    return true;
  } catch (const CLI::ParseError& failure) {
    // A parse error inside a command points the user to that command's help.
    if (CLI::App* command = chosen()) *usage = "orvane " + command->get_name();
    *error = failure.what();
    return false;
  }
  CLI::App* command = chosen();
  if (command != nullptr) *usage = "orvane " + command->get_name();
  // Leftovers of the program and of the command together, the command's own first, so the first
  // one reported is the one after the command's name.
  std::vector<std::string> extras = app.remaining();
  if (command != nullptr) {
    const std::vector<std::string> own = command->remaining();
    extras.insert(extras.begin(), own.begin(), own.end());
  }
  for (const std::string& extra : extras) {
    // Anything of two or more characters starting with '-' is taken as an option, while a lone "-"
    // counts as an argument. Cutting at '=' reports "--foo" for "--foo=bar", without its value.
    if (extra.size() > 1 && extra[0] == '-') {
      *error = "unknown option " + extra.substr(0, extra.find('='));
      return false;
    }
  }
  if (!extras.empty()) {
    *error = command == nullptr && !version ? "unknown command \"" + extras[0] + "\""
                                            : "unexpected argument \"" + extras[0] + "\"";
    return false;
  }
  if (!tokenFile.empty()) options->tokenFile = tokenFile;
  // Runs before the version branch, so a malformed --time is refused even with --version.
  if (!CheckTyped(typed, options, error)) return false;
  // --version is honoured even when a command is also given.
  if (version) {
    options->command = Command::Version;
    return true;
  }
  if (command == nullptr) {
    *error = "no command given";
    return false;
  }
  const std::string name = command->get_name();
  // script is handled on its own because its scene is optional; only its file is required.
  if (command == script) {
    if (options->scriptFile.empty()) {
      *error = "script needs a script file";
      return false;
    }
    options->command = Command::Script;
    return true;
  }
  if (command == exportCommand || command == render || command == panorama) {
    if (options->sceneFile.empty()) {
      *error = name + " needs a scene file";
      return false;
    }
  }
  if (command == exportCommand) {
    options->command = Command::Export;
  } else if (command == render) {
    if (options->outputFile.empty()) {
      *error = "render needs --output FILE";
      return false;
    }
    options->command = Command::Render;
  } else if (command == panorama) {
    // --toward only adjusts the camera that --at places, so it is meaningless without it.
    if (options->toward && !options->at) {
      *error = "--toward needs --at X,Y,Z";
      return false;
    }
    if (options->at && !options->cameraName.empty()) {
      *error = "--at places a camera of its own: give --camera or --at, not both";
      return false;
    }
    options->command = Command::Panorama;
  } else if (command == menu) {
    options->command = Command::Menu;
  } else if (command == about) {
    options->command = Command::About;
  } else {
    options->command = Command::Update;
  }
  return true;
}
