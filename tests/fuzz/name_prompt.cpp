// A fuzz target for the name prompt: arbitrary bytes as standard input to a captain that is being
// built, then to a second setName(), and a ship the same way. Every rule of the prompt is checked
// against an oracle that scans the bytes itself; a broken rule aborts, so that the fuzzing engine,
// or the replay of the corpus, reports the input.
#include "Kapitaen.h"
#include "Schiff.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

using namespace std;

namespace {

// Whitespace as the classic locale has it, written out rather than asked of a locale.
bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// What the oracle expects of one name prompt: the word it takes from the input at `at`, if any,
// and where the input stands after it.
struct Expected {
    bool found;
    string word;
    size_t next;
};

Expected scan(const string &input, size_t at) {
    while (at < input.size() && blank(input[at])) {
        ++at;
    }
    const size_t start = at;
    while (at < input.size() && !blank(input[at])) {
        ++at;
    }
    return {at > start, input.substr(start, at - start), at};
}

void check(bool holds, const char *rule, const string &input) {
    if (!holds) {
        cerr << "name prompt: " << rule << " (input of " << input.size() << " bytes)\n";
        abort();
    }
}

// Streams behind cin and cout for one input, put back as they were when it is done.
class Console {
public:
    explicit Console(const string &text)
        : input(text), savedIn(cin.rdbuf(input.rdbuf())), savedOut(cout.rdbuf(output.rdbuf())) {}
    Console(const Console &) = delete;
    Console &operator=(const Console &) = delete;
    Console(Console &&) = delete;
    Console &operator=(Console &&) = delete;
    ~Console() {
        cin.rdbuf(savedIn);
        cout.rdbuf(savedOut);
        cin.clear();
        cout.clear();
    }

    string written() const {
        return output.str();
    }

    // How far the input has been read; all of it once cin has reached its end.
    size_t taken() {
        const streamoff at = input.rdbuf()->pubseekoff(0, ios::cur, ios::in);
        return at < 0 ? input.str().size() : static_cast<size_t>(at);
    }

private:
    istringstream input;
    ostringstream output;
    streambuf *savedIn;
    streambuf *savedOut;
};

// Builds a T on the input, then asks it once more, and checks both prompts against the oracle.
template <typename T> void prompts(const string &input, const string &prompt) {
    Console io(input);
    T named;
    const Expected first = scan(input, 0);
    check(io.written() == prompt, "building writes the prompt once, and nothing after it", input);
    check(named.getName() == (first.found ? first.word : ""),
          "the name is the first word, or empty at end of input", input);
    check(cin.fail() != first.found, "input fails exactly when no word is left", input);
    check(io.taken() == first.next, "what follows the word stays unread", input);

    named.setName();
    check(io.written() == prompt + prompt, "a second prompt is written, also after a failure",
          input);
    if (!first.found) {
        check(named.getName().empty() && io.taken() == input.size(),
              "once input has failed, nothing is read and the name stays", input);
        return;
    }
    const Expected second = scan(input, first.next);
    check(named.getName() == (second.found ? second.word : first.word),
          "the second prompt takes the next word, or keeps the name at end of input", input);
    check(io.taken() == second.next, "what follows the second word stays unread", input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The engine's bytes are the console's chars.
    const string input(reinterpret_cast<const char *>(data), size); // NOLINT(*-reinterpret-cast)
    prompts<Kapitaen>(input, CAPTAIN_PROMPT);
    prompts<Schiff>(input, SHIP_PROMPT);
    return 0;
}
