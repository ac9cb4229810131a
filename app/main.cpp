/*
 * Runs the application and passes its result on to AppDelegate::endProcess.
 */
#include "app/shell/AppDelegate.hpp"
#include "app/shell/ui/MossgardenerApp.hpp"

int main(int argc, char** argv) {
    quillmarsh::AppDelegate::endProcess(quillmarsh::runApplication(argc, argv));
}
