#pragma once
// The parameter file: a narrow (Windows-1252, CR LF) text image of a machine's parameter
// memory with its named parameters, tool table and glue profiles; the list of parameters a
// user has opened; and the logs of parameter changes.

#include <ctime>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "glueProfiles.h"
#include "machineFolders.h"
#include "machineParamTable.h"

// "2.21" for 12.21; a last digit above 0 is added as " Update " n.
std::string formatVersion(double version);

// The file text of the block. commentLines go in as "// " + line (empty ones are skipped);
// the glue profiles are taken from the block in the given form.
void writeParametersText(std::ostream& out, const parameterWords_t& block, int machineNumber,
                         bool shortGlueForm, const std::vector<std::string>* commentLines);
// The file text of the block, with the comment file's lines (commentFilePath empty: none).
std::string parametersFileText(const parameterWords_t& block, int machineNumber, bool shortGlueForm,
                               const std::wstring& commentFilePath = std::wstring());
// Truncates the file. commentFilePath empty: no comment. False when the file cannot be
// written.
bool saveParametersFile(const std::wstring& path, const parameterWords_t& block, int machineNumber,
                        bool shortGlueForm, const std::wstring& commentFilePath = std::wstring());

// Reads a parameter file into the target block; returns the problems found, one per line,
// empty when there is none. The tool table is stored only when all 12 tools were read; a
// glue section replaces glueProfiles (sorted by key) and is encoded into the block in the
// given form. Comment lines ("//" and more than one character after it) go to commentSink
// from their fourth character on, each followed by CR LF.
std::wstring readParametersText(std::istream& in, parameterWords_t& target, bool shortGlueForm,
                                glueProfileList_t& glueProfiles, std::wstring* commentSink);
// "Cannot open file" when it cannot be opened; the target is then unchanged.
std::wstring readParametersFile(const std::wstring& path, parameterWords_t& target,
                                bool shortGlueForm, glueProfileList_t& glueProfiles,
                                std::wstring* commentSink);

// "OpenedParams.txt": the index, a blank and the name of each opened parameter.
std::string openedParamsText(const parameterWords_t& block);
bool writeOpenedParamsFile(const std::wstring& path, const parameterWords_t& block);
// Clears the mask, then sets the bit of each listed parameter found by name (the index is
// only a hint). Stops at the first line that does not start with a number.
void readOpenedParamsText(std::istream& in, parameterWords_t& block);
void readOpenedParamsFile(const std::wstring& path, parameterWords_t& block);

// Appends the change to the machine's "MachineReport.log" and to the parameter's own log.
void logParameterChange(const machineFolders_t& folders, const machineParam_t& param,
                        int32_t oldValue, int32_t newValue);
