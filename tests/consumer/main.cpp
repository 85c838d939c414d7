#include "Kapitaen.h"
#include "Schiff.h"

#include <iostream>
#include <sstream>

using namespace std;

// Uses the classes through the library alone: a captain named from given input takes command.
int main() {
    istringstream input("Jack");
    streambuf *console = cin.rdbuf(input.rdbuf());
    Schiff s("Black Pearl");
    Kapitaen k;
    cin.rdbuf(console);
    cout << '\n';
    return k.uebernimmKommando(&s) && k.getName() == "Jack" ? 0 : 1;
}
