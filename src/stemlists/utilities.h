#pragma once
// Stem utilities over the caller's variables.
#include <string>

namespace stemlists {

// Sets out.1 .. out.k to the tails of the caller's variables of `stem`, each
// once, in the interpreter's order, and out.0 to k. Names are upper case.
void GetStemTails(const std::string& stem, const std::string& out);

// Closes the gaps of empty items in stem.1 .. stem.n (n from stem.0) and
// sets stem.0 to the number of items left.
void ReduceStemVariable(const std::string& stem);

}  // namespace stemlists
