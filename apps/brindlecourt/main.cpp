// Process entry of the launcher: everything it does lives in korvel_app.

#include <korvel_app/launcher_main.hpp>

int main(int argc, char** argv) {
    return korvel_app::launcher_main(argc, argv);
}
