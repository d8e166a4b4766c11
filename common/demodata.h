#pragma once

namespace ostrev
{

class Database;

// Meter types and test programs as a lab would have them, for a first look
// at the programs and for tests. The makers' names are invented.
void addDemoData(Database &db);

} // namespace ostrev
