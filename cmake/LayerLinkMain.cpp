// The program of a layer's link check: it is never run. The folder's whole
// library is linked beside it, so every symbol the folder refers to must come
// from the folder itself or from the libraries of the folders it may use.
int main() { return 0; }
