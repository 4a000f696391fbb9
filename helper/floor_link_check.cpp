// The program of a floor's link check: it is linked with every file of one floor and the floors
// below it, and is never run; that it links is the check.
int main() { return 0; }
