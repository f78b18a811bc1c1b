// The floor for the start-up benchmark: a C++ program that prints three lines through the
// standard streams and exits, built and linked like the real program.
#include <iostream>

int main() {
  std::cout << "hello version 0\ncommit  none\nbuilt   never\n";
  return 0;
}
