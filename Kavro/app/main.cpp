// Kavro: the terminal application.
#include "Kavro/app/kavro_application.h"

int main(int argc, char** argv) {
  kavro::KavroApplication application;
  return application.run(argc, argv);
}
