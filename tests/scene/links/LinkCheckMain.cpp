// A program that is only linked, never run: the link shows that a library's
// objects find every symbol they use in the libraries below it.
int main() { return 0; }
