#include "app/run.hpp"

int main() { return yarno::app::run(); }
