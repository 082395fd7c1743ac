// Build-time helper: writes a C++ source that holds a file's bytes as a constant array, for the fonts and the
// window icon that the program carries inside itself. Usage: embed_bytes INPUT OUTPUT NAMESPACE NAME
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: embed_bytes INPUT OUTPUT NAMESPACE NAME\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "embed_bytes: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string text = "// Generated at build time from " + std::string(argv[1]) + ". Do not edit.\n";
    text += "#include <cstddef>\n#include <cstdint>\n#include <span>\n\nnamespace " + std::string(argv[3]) + " {\n\n";
    text += "alignas(16) static const std::uint8_t bytes[] = {";
    static const char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 24 == 0) text += "\n";
        text += "0x";
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
        text += ',';
    }
    text += "\n};\n\nstd::span<const std::uint8_t> " + std::string(argv[4]) + "() { return {bytes, sizeof bytes}; }\n\n}\n";
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        std::fprintf(stderr, "embed_bytes: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
