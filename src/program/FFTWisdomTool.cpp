// Measures the FFT plans the program keeps and writes FFTW's wisdom of them into the file
// named on the command line (resources/fftw-wisdom.txt, compiled into the program). Run it
// on a quiet machine of the kind the program runs on, after a new FFTW: a few minutes.

#include "dsp/FFTPlans.h"

#include <fstream>
#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: orbalinde_fft_wisdom <file>\n";
        return 2;
    }

    const auto wisdom = FFTPlans::measureWisdom (FFTPlans::keptMinLog2Size, FFTPlans::keptMaxLog2Size);

    if (wisdom.empty())
    {
        std::cerr << "FFTW gave no wisdom\n";
        return 1;
    }

    std::ofstream file (argv[1], std::ios::binary | std::ios::trunc);
    file << wisdom;
    return file.good() ? 0 : 1;
}
