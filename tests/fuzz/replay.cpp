// Runs the fuzz target once on each file named on the command line, as the
// fuzzer would, so that its seeds and any input it once found are checked
// by every build.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

int main(int argc, char **argv)
{
	for (int k = 1; k < argc; k++) {
		std::ifstream file(argv[k], std::ios::binary);
		if (!file) {
			std::cerr << argv[k] << ": cannot be read\n";
			return 1;
		}
		std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
		LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
	}
	std::cout << argc - 1 << " inputs checked\n";
	return 0;
}
