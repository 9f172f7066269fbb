// The demo program. It takes no options.
#include "shell/demo.h"

int main() {
    vandrix::runDemo();
    return 0;
}
