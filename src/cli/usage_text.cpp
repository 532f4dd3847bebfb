#include "cli/usage_text.h"

namespace orlo::cli {

std::string UsageText() {
  return "usage: orlobsl-cli [--log-dir DIR] COMMAND [OPTIONS]\n"
         "\n"
         "commands:\n"
         "  ports [--all]          list the serial ports an instrument may be connected to;\n"
         "                         --all also probes the standard device nodes\n"
         "  identify --port P      connect to the instrument on port P and print what it is\n"
         "  update --port P [--image FILE] [--rep | --factory] [--yes | --no]\n"
         "         [--new-sn SN] [--dont-erase-data]\n"
         "                         update the instrument on port P with the carried firmware\n"
         "                         (or with the TI-Text FILE; needs --rep or --factory)\n"
         "      --yes / --no       answer every OK/Cancel question OK / Cancel (else asked\n"
         "                         on the terminal, or Cancel when there is none)\n"
         "      --new-sn SN        write the serial number SN (1 to 15 characters; --factory)\n"
         "      --dont-erase-data  keep the instrument's measurement data (--factory)\n"
         "  dump-image [--image TIFILE] FILE\n"
         "                         write the carried image (or TIFILE as \"-rep\" loads it) to\n"
         "                         FILE in the dump form\n"
         "  image-info TIFILE      print the title, device type, version and records of a\n"
         "                         TI-Text file\n"
         "  check-version [--yes | --no]\n"
         "                         ask the maker's web service for a newer updater; --yes\n"
         "                         opens its page in the browser\n"
         "  help                   show the operating instructions and this text\n"
         "  about                  show the program's version\n"
         "\n"
         "  --log-dir DIR          keep the error file and the settings file in DIR\n"
         "                         (default: ~/.local/share/Quorvel/OrloBSL)\n"
         "\n"
         "exit status: 0 success, 1 other failure, 2 no connection, 3 wrong or unsupported\n"
         "device, 4 refused by the operator, 5 battery too low, 6 settings could not be\n"
         "saved, 7 loader or programming failure (run the update again), 8 failure after\n"
         "the restart, 9 updated but not every setting restored (the settings file is\n"
         "kept), 10 a newer updater is available, 11 the web service could not be read,\n"
         "64 usage error\n";
}

}  // namespace orlo::cli
