// kelvo: the student-and-teacher client of the school platform.
#include "app/ClientMain.h"

int main(int argc, char** argv) { return app::runClient(argc, argv); }
