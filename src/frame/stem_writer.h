#pragma once
// Setting the variables of one stem item together. Regina 3.6 rebuilds a
// stem's tail table whenever collisions outrun the reads and writes it has
// counted on it, and sets through the variable pool count none: a stem
// holding several tail families (S.NAME.i, S.SIZE.i, ...) is then rebuilt
// again and again, at a cost growing with the square of its items. Reading
// each variable back right after setting it counts the reads that keep the
// table from being rebuilt. An interpreter that grows its tables by their
// load alone is spared the reads.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace frame {

struct ItemVariable {
  std::string name;
  std::string value;
  bool literal = false;  // set as SetVarLiteral sets, else as SetVar
};

// Sets the variables in their order, each as SetVar or SetVarLiteral would
// set it alone, in one request chain (a few for a very large item), for a
// stem holding `families` tail families. `tails_literal` tells that no tail
// of the symbolic names names a variable of the caller, so the reads may
// skip looking them up.
void SetItemVariables(const std::vector<ItemVariable>& variables, std::size_t families,
                      bool tails_literal = false);
// The same, counting the families of the item's names: the most any one
// stem holds, a family being a tail with its digit runs taken as one mark
// (NAME.1 and NAME.27 are one family, SIZE.1 another).
void SetItemVariables(const std::vector<ItemVariable>& variables);
std::size_t CountTailFamilies(const std::vector<ItemVariable>& variables);

// The reads after each set into a stem holding `families` tail families:
// half of them, rounded up, from two families on.
std::size_t ReadsAfterSet(std::size_t families);

// Whether the interpreter counts no reads or writes for sets through the
// pool: Regina before 3.7, by its version text ("REXX-Regina_3.6 5.00 31 Dec
// 2011"); any interpreter it cannot tell gets the reads. Asked once per
// process, inside a call.
bool InterpreterNeedsReadsAfterSets();
bool VersionNeedsReadsAfterSets(std::string_view version);

}  // namespace frame
