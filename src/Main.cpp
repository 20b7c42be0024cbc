#include <iostream>

#include "Driver.h"

int main(int argc, char** argv) {
  return trirec::RunTrirec(argc, argv, std::cout, std::cerr);
}
