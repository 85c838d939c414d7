#include "Schiff.h"

#include <iostream>
#include <utility>

using namespace std;

Schiff::Schiff() {
    setName();
}

Schiff::Schiff(string n) : name(std::move(n)) {}

string Schiff::getName() const {
    return name;
}

void Schiff::setName() {
    cout << "Geben Sie den Namen des Schiffs ein:";
    // cin is tied to cout, so the prompt is flushed before the read blocks. A failed
    // extraction leaves name untouched.
    cin >> name;
}
