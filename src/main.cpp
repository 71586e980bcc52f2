#include "app/run.hpp"
#include "updater/relaunch.hpp"

int main(int, char** argv) {
  int status = yarno::app::run();
  // After an installed update, the new program takes this process's place.
  return yarno::updater::relaunch_if_requested(argv, status);
}
