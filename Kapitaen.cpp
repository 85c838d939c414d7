#include "Kapitaen.h"

#include <iostream>
#include <utility>

using namespace std;

Kapitaen::Kapitaen() {
    setName();
}

bool Kapitaen::uebernimmKommando(Schiff *einSchiff) {
    meinSchiff = einSchiff;
    return meinSchiff != nullptr;
}

void Kapitaen::gibKommandoAb() {
    meinSchiff = nullptr;
}

void Kapitaen::setName() {
    cout << "Geben Sie den Namen des Kaptiaens ein:";
    // cin is tied to cout, so the prompt is flushed before the read blocks. A failed
    // extraction leaves name untouched.
    cin >> name;
}

void Kapitaen::setName(string n) {
    name = std::move(n);
}

string Kapitaen::getName() const {
    return name;
}
