// Prints the names of the command table as a JSON array, in table order. The
// build writes this into build/generated/command_names.json so that the UI's
// tests can check its typed command client against the table the core really
// serves, without a running application.
#include "commands/registry.hpp"

#include <iostream>

int main() {
    const auto names = corvane::build_command_table().names();
    std::cout << corvane::Json(names).dump(2) << '\n';
    return 0;
}
