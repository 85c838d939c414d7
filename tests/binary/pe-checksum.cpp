// Prints the checksum of a Windows program as the loader and the signing tools compute it over
// the file, in eight hex digits: its 16-bit words summed with the carries folded back in, the
// header's own checksum field counted as zero, and the file's length added.
// Usage: pe_checksum PROGRAM
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

using namespace std;

namespace {

uint32_t little_endian(const vector<unsigned char> &bytes, size_t at) {
    return bytes[at] | (bytes[at + 1] << 8U) | (bytes[at + 2] << 16U) |
           (static_cast<uint32_t>(bytes[at + 3]) << 24U);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        cerr << "usage: pe_checksum PROGRAM\n";
        return 2;
    }
    ifstream in(argv[1], ios::binary);
    const vector<unsigned char> bytes((istreambuf_iterator<char>(in)), istreambuf_iterator<char>());
    // The DOS header gives the offset of "PE\0\0", which the 20 bytes of the file header follow;
    // the checksum is 64 bytes into the optional header after them.
    const size_t header = bytes.size() >= 0x40 ? little_endian(bytes, 0x3c) : 0;
    const size_t field = header + 4 + 20 + 64;
    if (!in || header == 0 || field + 4 > bytes.size() || little_endian(bytes, header) != 0x4550U) {
        cerr << argv[1] << ": not a Windows program\n";
        return 1;
    }
    uint64_t sum = 0;
    for (size_t at = 0; at < bytes.size(); at += 2) {
        if (at >= field && at < field + 4) {
            continue;
        }
        sum += bytes[at] | (at + 1 < bytes.size() ? bytes[at + 1] << 8U : 0U);
        sum = (sum & 0xffffU) + (sum >> 16U);
    }
    sum = (sum & 0xffffU) + (sum >> 16U) + bytes.size();
    printf("%08x\n", static_cast<unsigned>(sum));
    return 0;
}
