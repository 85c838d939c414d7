// Runs the fuzz target once on each file named, or on each file in a folder named, as the
// fuzzing engine would, so that every input of the corpus is checked on any compiler.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace std;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv) {
    vector<filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const filesystem::path named(argv[i]); // NOLINT(*-pointer-arithmetic): main's arguments
        if (filesystem::is_directory(named)) {
            for (const auto &entry : filesystem::directory_iterator(named)) {
                inputs.push_back(entry.path());
            }
        } else {
            inputs.push_back(named);
        }
    }
    sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        cerr << "replay: no input given\n";
        return 2;
    }
    for (const auto &path : inputs) {
        ifstream file(path, ios::binary);
        if (!file) {
            cerr << "replay: cannot read " << path.string() << '\n';
            return 2;
        }
        ostringstream contents;
        contents << file.rdbuf();
        const string bytes = contents.str();
        // Named first, so that an input that breaks a rule is known when the target aborts.
        cerr << "replay: " << path.string() << '\n';
        LLVMFuzzerTestOneInput(
            reinterpret_cast<const uint8_t *>(bytes.data()), // NOLINT(*-reinterpret-cast)
            bytes.size());
    }
    cerr << "replay: " << inputs.size() << " inputs kept every rule of the name prompt\n";
    return 0;
}
