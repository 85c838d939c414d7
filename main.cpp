#include "Kapitaen.h"
#include "Schiff.h"

#include <iostream>

using namespace std;

int main() {
    Schiff s("Black Pearl");
    Kapitaen k;
    k.setName("Talmiro");
    cout << "Hello world!" << endl;
    // The prompt and the greeting are all this program does; if either could not be written
    // (a full disk, a closed descriptor), the run failed and must not report success.
    return cout ? 0 : 1;
}
