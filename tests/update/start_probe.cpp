// A stand-in for a new launcher whose set-up fails: it cleans up as the launcher's start does, then ends.
#include "update/leftovers.hpp"

int main() {
    hml::update::clean_update_leftovers();
    return 2;
}
