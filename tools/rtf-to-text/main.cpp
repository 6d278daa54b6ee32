// Prints a help document's text as the program's RTF reader understands it,
// one paragraph a line: for checking documents by hand and in tests.
//
//   rtf-to-text FILE.rtf
#include <fstream>
#include <iostream>
#include <sstream>

#include "help/RtfReader.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: rtf-to-text FILE.rtf\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "rtf-to-text: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::cout << sorvel::readRtf(bytes.str()).text();
    return 0;
}
