// lumo: the window program.
#include "ui/lumo_app.h"

int main(int argc, char** argv) {
    lumo::CLumoApp app(argc, argv);
    if (!app.InitInstance()) return app.exit_code();
    return app.Run();
}
