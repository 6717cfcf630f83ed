// A stand-in offline engine that starts and never answers: it takes the
// engine's name and arguments and waits for the signal that stops it. With it
// a test holds the program in "the engine is starting" for as long as it
// needs, whatever the machine's load.
#include <unistd.h>

int main() {
  for (;;) ::pause();
}
