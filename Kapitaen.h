#ifndef KAPITAEN_KAPITAEN_H
#define KAPITAEN_KAPITAEN_H

#include "Schiff.h"

#include <string>

using namespace std;

// A captain: it has a name and commands at most one ship, which it points to but does not own.
// Whoever owns the ship keeps it alive while a captain points to it.
class Kapitaen {
private:
    string name;
    Schiff *meinSchiff = nullptr;

public:
    // Asks the user for the captain's name on the console; the new captain commands no ship.
    Kapitaen();
    // Replaces any earlier command. Returns whether the captain now commands a ship, which is
    // false for a null pointer.
    bool uebernimmKommando(Schiff *einSchiff);
    void gibKommandoAb();
    // Prompts on standard output and reads one word from standard input. At end of input, or
    // once standard input has failed, the name stays as it was.
    void setName();
    void setName(string n);
    string getName() const;
};

#endif
