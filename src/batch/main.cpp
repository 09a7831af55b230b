// zelmbatch: converts every old packet of a Zelm directory, with a report.
#include "batch/batch.h"

int main(int argc, char** argv) { return zelm::batch::RunBatch(argc, argv); }
