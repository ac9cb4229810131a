/*
 * Hands the arguments after the program's name to cloudctl::run and exits with its status.
 */
#include <iostream>

#include "tools/cloudctl/CloudCtl.hpp"

int main(int argc, char** argv) {
    return cloudctl::run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
