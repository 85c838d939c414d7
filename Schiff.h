#ifndef KAPITAEN_SCHIFF_H
#define KAPITAEN_SCHIFF_H

#include <string>

using namespace std;

// A ship: it has a name and nothing else. It does not know which captain commands it.
class Schiff {
private:
    string name;

public:
    // Asks the user for the ship's name on the console.
    Schiff();
    explicit Schiff(string n);
    string getName() const;
    // Prompts on standard output and reads one word from standard input. At end of input, or
    // once standard input has failed, the name stays as it was.
    void setName();
};

#endif
