#include "app/shell/ui/MossgardenerApp.hpp"

int main(int argc, char** argv) { return quillmarsh::runApplication(argc, argv); }
