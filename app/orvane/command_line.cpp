#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/orvane/headless_host.h"

const char kUsageText[] =
    "usage: orvane export SCENE [options]   export SCENE and upload it, as the export dialog does\n"
    "       orvane render SCENE --output FILE [--width W --height H] [--camera NAME] [options]\n"
    "                                       render SCENE's active view (or the camera NAME) to the PNG\n"
    "                                       FILE, W x H pixels (default 640 x 480)\n"
    "       orvane panorama SCENE [--camera NAME | --at X,Y,Z [--toward X,Y,Z]]\n"
    "                             [--size 256|512|1024|2048|4096] [--eye CM] [options]\n"
    "                                       render a stereo panorama of SCENE and publish it, as the\n"
    "                                       panorama dialog does (defaults: first camera, 512, 6.5);\n"
    "                                       --at places a level camera at that point of the scene,\n"
    "                                       looking toward the other (default: the scene's middle); a\n"
    "                                       scene without cameras is seen from its active view's eye\n"
    "       orvane menu [options]           list the main menu bar and the plug-ins' menus\n"
    "       orvane script FILE.ms [SCENE] [options]\n"
    "                                       run a script in the host (after opening SCENE); the\n"
    "                                       script listener is shown on standard error\n"
    "       orvane about [options]          the About box: its title and version line\n"
    "       orvane update [options]         \"Check Updates\" in the About box, every offer accepted\n"
    "       orvane --version                the core module's version and build number\n"
    "       orvane --help\n"
    "\n"
    "SCENE is a scene description (*.scene.json) or a common 3D file. Options may come before or\n"
    "after the command and the scene:\n"
    "  --plugins DIR       the plug-in folder (default: ORVANE_PLUGIN_DIR, else ../plugins beside\n"
    "                      this program)\n"
    "  --token-file FILE   read the upload token from the first line of FILE (\"-\": standard input);\n"
    "                      else ORVANE_TOKEN, else a prompt without echo on a terminal\n"
    "  --map-path DIR      a folder where bitmaps are searched (repeatable)\n"
    "  --time T            the current animation time, in ticks (4800 a second)\n"
    "\n"
    "Message boxes are printed as \"Caption: Text\" lines; the progress bar on standard error.\n"
    "Exit status: 0 success, 1 a failure the system reported or nothing to export, 2 a usage\n"
    "error, a scene file that cannot be read or no plug-in that starts. script: 0 when the script\n"
    "ran to its end, 1 on a script error, 2 for usage errors.\n"
    "Settings: ORVANE_INFO_SERVER, ORVANE_CA_FILE, ORVANE_TOKEN, ORVANE_PLUGIN_DIR, TMPDIR,\n"
    "ORVANE_IMPORT_SECONDS, ORVANE_IMPORT_MEMORY_MB, ORVANE_SCRIPT_BITMAP_MB.\n";

namespace {

bool ParseTime(const std::string& text, int* time) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value < -2147483647L - 1 || value > 2147483647L) return false;
  *time = static_cast<int>(value);
  return true;
}

// Options that take a value, as "--name VALUE" or "--name=VALUE".
bool IsValueOption(const std::string& name) {
  return name == "--plugins" || name == "--token-file" || name == "--map-path" || name == "--time" ||
         name == "--output" || name == "--width" || name == "--height" || name == "--camera" || name == "--size" ||
         name == "--eye" || name == "--at" || name == "--toward";
}

// A point "X,Y,Z": three finite numbers, spaces allowed around each.
bool ParsePoint(const std::string& text, Point3* point) {
  float coordinates[3];
  const char* at = text.c_str();
  for (int i = 0; i < 3; ++i) {
    char* end = nullptr;
    errno = 0;
    const float value = std::strtof(at, &end);
    if (end == at || errno != 0 || !std::isfinite(value)) return false;
    while (*end == ' ') ++end;
    if (*end != (i < 2 ? ',' : '\0')) return false;
    coordinates[i] = value;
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
  if (text.empty() || *end != '\0' || errno != 0 || value < 0 || value > 1000000) return false;
  *size = static_cast<int>(value);
  return true;
}

bool ApplyOption(const std::string& name, const std::string& value, Options* options, std::string* error) {
  if (name == "--plugins") {
    options->pluginFolder = value;
  } else if (name == "--token-file") {
    options->tokenFile = value;
  } else if (name == "--map-path") {
    options->mapFolders.push_back(value);
  } else if (name == "--output") {
    options->outputFile = value;
  } else if (name == "--camera") {
    options->cameraName = value;
  } else if (name == "--size") {
    options->panoramaSize = value;
  } else if (name == "--eye") {
    options->eyeCm = value;
  } else if (name == "--at" || name == "--toward") {
    Point3 point;
    if (!ParsePoint(value, &point)) {
      *error = name + " needs a point X,Y,Z, not \"" + value + "\"";
      return false;
    }
    (name == "--at" ? options->at : options->toward) = point;
  } else if (name == "--width" || name == "--height") {
    int size = 0;
    if (!ParseSize(value, &size)) {
      *error = name + " needs a whole number of pixels, not \"" + value + "\"";
      return false;
    }
    (name == "--width" ? options->width : options->height) = size;
  } else {
    int time = 0;
    if (!ParseTime(value, &time)) {
      *error = "--time needs a whole number of ticks, not \"" + value + "\"";
      return false;
    }
    options->time = time;
  }
  return true;
}

bool ApplyArgument(const std::string& argument, std::vector<std::string>* words, std::string* error) {
  // The longest command: script FILE SCENE.
  if (words->size() >= 3) {
    *error = "unexpected argument \"" + argument + "\"";
    return false;
  }
  words->push_back(argument);
  return true;
}

}  // namespace

bool ParseCommandLine(int argc, char** argv, Options* options, std::string* error) {
  *options = Options{};
  std::vector<std::string> words;  // the command and its scene
  bool help = false, version = false, optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
      if (!ApplyArgument(argument, &words, error)) return false;
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help" || argument == "-h") {
      help = true;
    } else if (argument == "--version") {
      version = true;
    } else {
      const size_t equals = argument.find('=');
      const std::string name = argument.substr(0, equals);
      if (!IsValueOption(name)) {
        *error = "unknown option " + name;
        return false;
      }
      std::string value;
      if (equals != std::string::npos) {
        value = argument.substr(equals + 1);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        *error = name + " needs a value";
        return false;
      }
      if (!ApplyOption(name, value, options, error)) return false;
    }
  }

  if (help) return true;
  if (version) {
    options->command = Command::Version;
    return true;
  }
  if (words.empty()) {
    *error = "no command given";
    return false;
  }
  if (words[0] == "script") {
    if (words.size() < 2) {
      *error = "script needs a script file";
      return false;
    }
    options->command = Command::Script;
    options->scriptFile = words[1];
    if (words.size() > 2) options->sceneFile = words[2];
    return true;
  }
  if (words.size() > 2) {
    *error = "unexpected argument \"" + words[2] + "\"";
    return false;
  }
  if (words[0] == "export") {
    if (words.size() < 2) {
      *error = "export needs a scene file";
      return false;
    }
    options->command = Command::Export;
    options->sceneFile = words[1];
    return true;
  }
  if (words[0] == "panorama") {
    if (words.size() < 2) {
      *error = "panorama needs a scene file";
      return false;
    }
    if (options->toward && !options->at) {
      *error = "--toward needs --at X,Y,Z";
      return false;
    }
    if (options->at && !options->cameraName.empty()) {
      *error = "--at places a camera of its own: give --camera or --at, not both";
      return false;
    }
    options->command = Command::Panorama;
    options->sceneFile = words[1];
    return true;
  }
  if (words[0] == "render") {
    if (words.size() < 2) {
      *error = "render needs a scene file";
      return false;
    }
    if (options->outputFile.empty()) {
      *error = "render needs --output FILE";
      return false;
    }
    options->command = Command::Render;
    options->sceneFile = words[1];
    return true;
  }
  const struct {
    const char* word;
    Command command;
  } plainCommands[] = {{"menu", Command::Menu}, {"about", Command::About}, {"update", Command::Update}};
  for (const auto& plain : plainCommands) {
    if (words[0] != plain.word) continue;
    if (words.size() > 1) {
      *error = "unexpected argument \"" + words[1] + "\"";
      return false;
    }
    options->command = plain.command;
    return true;
  }
  *error = "unknown command \"" + words[0] + "\"";
  return false;
}
