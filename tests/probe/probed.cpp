// Built with the options that the probes kept, of which the stack protector must be one.
#ifndef __SSP_STRONG__
#error "built without the stack protector that the probe found"
#endif

int main() {
    return 0;
}
