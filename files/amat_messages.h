// Message texts of the matrix-file library, by slot number. Every string argument
// carries a precision, so that no message exceeds the buffer (1504 characters).
// Slots are macros so that the compiler checks each call's arguments.
#pragma once

// Takes one int, the count asked for; every %d in these slots needs an int argument, so a wider
// count must be narrowed by the caller.
#define AMAT_SLOT_0 "Not possible to allocate storage for %d character pointers\nin order to generate a default text matrix.\n"
#define AMAT_SLOT_1 "Not possible to resize text matrix from %d rows to %d rows.\n"
#define AMAT_SLOT_2 "Error should never occur when generating default text matrix\nwith procedure amatTextGenElem (number of written characters = %d,should be %d).\n"
#define AMAT_SLOT_3 "Not possible to allocate storage for %d characters, in\norder to generate a default name for text matrix element %d.\n"
// Has no conversion, so amatNew passes it as the whole argument list; a % added here would need an
// argument at every call.
#define AMAT_SLOT_4 "Not possible to allocate storage for a matrix.\n"
#define AMAT_SLOT_5 "Not possible to allocate storage for %d integer pointers.\n"
// Takes two names: first the unknown one, then the matrix it was looked up in.
#define AMAT_SLOT_6 "Name \"%.400s\" in matrix \"%.400s\" is unknown.\n"
// Takes the path, then the failure's text, such as streamErrorText's end-of-file text.
#define AMAT_SLOT_7 "Error reading matrix header from file \"%.400s\":\n%.400s\n"
// Takes the integer value first, then the matrix name and path; slots 9 to 11 use the same order.
#define AMAT_SLOT_8 "Wrong row dimension (= %d) of matrix \"%.400s\" on file \"%.400s\".\nDimension must be >= 0.\n"
#define AMAT_SLOT_9 "Wrong column dimension (= %d) of matrix \"%.400s\" on file \"%.400s\".\nDimension must be >= 0.\n"
#define AMAT_SLOT_10 "Wrong precision flag (= %d) of numeric matrix \"%.400s\" on file \"%.400s\"\nFlag must be 0 (= 64-bit) or 1 (32-bit).\n"
#define AMAT_SLOT_11 "Wrong type flag (= %d) of matrix \"%.400s\" on file \"%.400s\".\nThe type flag must be 0 (= numeric matrix) or 1 (= character matrix).\n"
// Takes the name, both dimensions and the path, then the element count the allocation was for.
#define AMAT_SLOT_12 "Error when reading numeric matrix \"%.400s(%d,%d)\" from file\n\"%.400s\", since it is not possible to allocate storage for\n%d numeric elements.\n"
#define AMAT_SLOT_13 "Error when reading numeric data of matrix \"%.400s(%d,%d)\" from file\n\"%.400s\"\n"
// Takes the path and the reason, a text such as errorText gives for the open's error number.
#define AMAT_SLOT_14 "Not possible to open file \"%.400s\": %.400s\n"
#define AMAT_SLOT_15 "Wrong precision flag (= %d) of character matrix \"%.400s(%d,%d)\"\non file \"%.400s\".\nFlag must be 0 (= 64-bit) or 5 (= 8-bit unsigned integer).\n"
#define AMAT_SLOT_16 "Error reading first character from file \"%.400s\":\n%.400s\n"
// Takes the path, then the format number; slot 18 takes the matrix type number in its place.
#define AMAT_SLOT_17 "Error should never occur when reading file \"%.400s\"\n(FileFormat = %d).\n"
#define AMAT_SLOT_18 "Error should never occur when reading file \"%.400s\"\n(matrix.type = %d).\n"
#define AMAT_SLOT_20 "Error when reading text matrix \"%.400s(%d,%d)\" from file \"%.400s\",\nsince it is not possible to allocate storage for\n%d characters.\n"
// The matrix name is cut at 40 characters here, the path and the error text at 400.
#define AMAT_SLOT_21 "Error reading data of text matrix \"%.40s(%d,%d)\" from file \"%.400s\":\n%.400s\n"
#define AMAT_SLOT_22 "Not possible to allocate enough storage in order to open\nfile \"%.400s\" for reading of matrices:\n%.400s\n"
// Three strings of up to 400 characters plus about 235 fixed characters come to about 1,435, still
// below the 1504-byte buffer.
#define AMAT_SLOT_23 "Not possible to read matrices from file \"%.400s\",\nbecause the version number  (= \"%.400s\") does not correspond to\nthe required version number (= \"%.400s\").\nNote, that the version number is stored in the second row\nof the first matrix \"Aclass\" on file.\n"
#define AMAT_SLOT_24 "Not possible to read matrices from file \"%.400s\",\nbecause matrix \"Aclass\" has less than 3 rows.\n(in the first row the class-name, in the second row\nthe version-number and in the third row the description text\nmust be stored)\n"
#define AMAT_SLOT_25 "Error when reading matrix from file \"%.400s\",\nbecause it is not possible to allocate storage for\nthe matrix name (length = %d)\n:%.400s\n"
#define AMAT_SLOT_26 "Not possible to read matrices from file \"%.400s\",\nbecause the class name (= \"%.400s\") does not correspond to\nthe required class name (= \"%.400s\").\nNote, that the class name is stored in the first row\nof the first matrix \"Aclass\" on file.\n"
// Takes only the path.
#define AMAT_SLOT_27 "Cannot read matrix from file \"%.400s\".\nThe file has incorrect format (note that binary files must be saved with '-v4' in MATLAB).\n"
// Takes the path, then the expected text, then the single character found in its place, passed as
// an int.
#define AMAT_SLOT_28 "Error reading format and version information in first line of \nfile \"%.400s\": \"#%.400s\" expected, but \"#%c\" found.\n"
// Takes the path, then the declaration, then the required name; the declaration is printed
// directly before "Name of matrix", with nothing added between them.
#define AMAT_SLOT_31 "Error scanning the following declaration on file \"%.400s\":\n%.400sName of matrix is wrong, should be \"%.400s\".\n"
#define AMAT_SLOT_32 "Error when reading matrix \"%.400s(%d,%d)\" from file \"%.400s\",\nbecause matrix should be of type \"integer\", \"real\" or \"double\"\nand not of type \"%.400s\".\n"
#define AMAT_SLOT_33 "Error when reading matrix \"%.400s(%d,%d)\" from file \"%.400s\",\nbecause matrix should be of type \"char\" and not of type \"%.400s\".\n"
// Takes the name, dimensions and path of the matrix read, then the required row count; slots 35,
// 46 and 47 use the same order for their bounds.
#define AMAT_SLOT_34 "Error when reading matrix \"%.400s(%d,%d)\" from file \"%.400s\",\nbecause row dimension = %d required.\n"
#define AMAT_SLOT_35 "Error when reading matrix \"%.400s(%d,%d)\" from file \"%.400s\",\nbecause column dimension = %d required.\n"
#define AMAT_SLOT_36 "Error when reading matrix \"%.400s(%d,%d)\" from file \"%.400s\",\nbecause number of matrix elements is zero.\n"
#define AMAT_SLOT_37 "Error should never occur when reading matrix \"%.400s(%d,%d)\"\nfrom file \"%.400s\" (matrix->type = %d)\n"
// Takes the name found first, then the path, then the name that was required.
#define AMAT_SLOT_38 "Error when reading matrix \"%.400s\" from file \"%.400s\",\nbecause matrix-name = \"%.400s\" required.\n"
// Takes seven arguments: name, dimensions and path for the message head, then nrow and ncol again
// and a type text cut at 40 characters.
#define AMAT_SLOT_39 "Programming error when reading matrix \"%.400s(%d,%d)\" from file \"%.400s\".\nFunction amatGetMatrix is called with storage supplied for the\nmatrix data (matrix.data != NULL), but row dimension, column dimension\nand matrix type are not all predefined\n(matrix.nrow = %d, matrix.ncol = %d, matrix.type = %.40s)\n"
#define AMAT_SLOT_40 "Programming error detected when reading file \"%.400s\":\nFunction amatReadAll is called, without providing storage for\narray \"%.400s\", (although %d number of elements required).\n"
#define AMAT_SLOT_41 "Matrix \"%.400s\" is not expected on file \"%.400s\".\n"
// The matrix index appears twice, so the caller passes path, index, nrow, then the index again;
// slot 43 takes ncol in nrow's place.
#define AMAT_SLOT_42 "Programming error detected when reading file \"%.400s\":\nFunction amatReadAll is called with m[%d].matrix.nrow = %d (!= 0),\nalthough m[%d].rowDim > 0. This is not allowed.\n"
#define AMAT_SLOT_43 "Programming error detected when reading file \"%.400s\":\nFunction amatReadAll is called with m[%d].matrix.ncol = %d (!= 0),\nalthough m[%d].colDim > 0. This is not allowed.\n"
#define AMAT_SLOT_44 "Error when reading matrix \"%.400s(%d,%d)\" from file \"%.400s\",\nbecause matrix \"%.400s\" is not stored in this file (which is required)\n"
// Every string but the path is cut at 100 characters, which leaves room for nine arguments: name,
// its dimensions, path, two dimension words, and the other matrix's name and dimensions.
#define AMAT_SLOT_45 "Error when reading matrix \"%.100s(%d,%d)\" from file \"%.400s\",\nbecause %.100s dimension does not agree with %.100s dimension of\nmatrix \"%.100s(%d,%d)\".\n"
#define AMAT_SLOT_46 "Error when reading matrix \"%.400s(%d,%d)\" from file \"%.400s\",\nbecause row dimension <= %d required.\n"
#define AMAT_SLOT_47 "Error when reading matrix \"%.400s(%d,%d)\" from file \"%.400s\",\nbecause column dimension <= %d required.\n"
#define AMAT_SLOT_48 "Matrix \"%.400s\" has to be present on file \"%.400s\"\nwhich is not the case.\n"
// Takes the path, the index, the matrix's position and its name, then the exclusive upper bound of
// the range.
#define AMAT_SLOT_49 "Programming error detected when reading file \"%.400s\":\nIndex rowIndex/colIndex (= %d) stored in %d-th matrix \"%.400s\"\nis not in the required range 0 <= Index < %d.\n"
// Takes the path, then the name of the first matrix found.
#define AMAT_SLOT_50 "Not possible to read matrices from file \"%.400s\",\nbecause the first matrix on file (=\"%.400s\")\nhas not the name \"class\" or \"Aclass\".\n"
#define AMAT_SLOT_53 "Error opening file \"%.400s\": %.400s, please make sure it is a valid file name and the running process have write access to the current working directory\n"
#define AMAT_SLOT_54 "Error writing class description of class \"%.400s\" to\nfile \"%.400s\":\n%.400s\n"
#define AMAT_SLOT_55 "Error should never occur when writing matrix \"%.400s(%d,%d)\" to\nfile \"%.400s\" (matrix.type = %d)\n"
// Takes the name, dimensions and path, then the failure's text.
#define AMAT_SLOT_56 "Error when writing matrix \"%.400s(%d,%d)\" to file \"%.400s\":\n%.400s\n"
#define AMAT_SLOT_57 "Error should never occur when writing matrix \"%.400s\" to\nfile \"%.400s\" (file.format = %d)\n"
#define AMAT_SLOT_58 "Not possible to allocate enough storage in order to open\nfile \"%.400s\" for writing of matrices:\n%.400s\n"
#define AMAT_SLOT_59 "Not possible to allocate enough storage in order to open\nfile \"%.400s\" for writing of matrix \"%.400s\":\n%.400s\n"
// The rejected type number comes first, before the matrix name and path.
#define AMAT_SLOT_60 "Wrong argument \"type\" (= %d) in function amatPutRinit,\nwhen initializing writing of matrix \"%.400s\" to file \"%.400s\".\n(type = realMatrix or doubleMatrix required).\n"
#define AMAT_SLOT_61 "Error when writing matrix \"%.400s\" row-wise to file \"%.400s\":\n%.400s\n"
#define AMAT_SLOT_62 "In order to write matrix \"%.400s\" row-wise to file \"%.400s\",\nthe file has to be opened with \"bstruct = binTrans\" and not\nwith \"bstruct = binNormal\" (function amatPutOpen).\n"
// The row number comes first, then the name, the path and the error text.
#define AMAT_SLOT_63 "Error when writing row %d of matrix \"%.400s\" row-wise\nto file \"%.400s\": %.400s\n"
#define AMAT_SLOT_64 "Error when writing matrix \"%.400s(%d,%d)\" to file \"%.400s\":\nThe datatype of the matrix is not specified (matrix.type = voidMatrix).\n"
// Takes a single string, the matrix name.
#define AMAT_SLOT_65 "Not possible to use functions amatPutRxxx, in order to write\nmatrix \"%.400s\" row-wise, because output stream is no file, but stdout.\n"

// Texts of our own, in the numbering gaps and after the last slot: a complex binary matrix, a text
// declaration that does not scan, a matrix name the reader could not read back
// (text and binary format), a stream whose buffered data could not be written
// when it was closed, and a row-wise matrix that had to be cut after its last
// complete row (after the failure's own text, when there is one).
#define AMAT_SLOT_19                                                                    \
  "Matrix \"%.400s\" on file \"%.400s\" is complex (imaginary part flag = %d):\n"      \
  "complex matrices are not supported.\n"
// Takes the path, then the declaration line as read; as in slot 31, nothing separates that line
// from the hint that follows.
#define AMAT_SLOT_29                                                                    \
  "Error scanning the following declaration on file \"%.400s\":\n%.400s"                \
  "A declaration must be a type (\"int\", \"float\", \"double\" or \"char\"), blank, "  \
  "the name and the dimensions, e.g. \"double A(2,3)\".\n"
// The 1 to 100 characters and the excluded characters restate readableMatrixName's text-format
// rule and kMatrixNameLimit, so a change there has to be made here too.
#define AMAT_SLOT_30                                                                    \
  "Matrix name \"%.400s\" could not be read back from file \"%.400s\": a name needs "  \
  "1 to 100 characters and no blank, \"(\" or control character.\n"
// Takes the path and the text of the error the close reported.
#define AMAT_SLOT_51 "Error when closing file \"%.400s\":\n%.400s\n"
// unreadableNameMessage uses this for binary files; its 100 is kMatrixNameLimit and must follow
// it.
#define AMAT_SLOT_52                                                                    \
  "Matrix name \"%.400s\" could not be read back from file \"%.400s\": a name in a "    \
  "binary file has at most 100 characters.\n"
// Takes the failure's own text if any, then the path, the name and the count of rows kept. The 900
// + 300 + 100 string characters, at most 11 for the int and about 100 fixed characters come to
// about 1,415, under 1504.
#define AMAT_SLOT_66                                                                    \
  "%.900sThe file \"%.300s\" was cut after its last complete row: matrix \"%.100s\" "  \
  "keeps %d rows, the rows after them are lost.\n"

// Highest slot number in use.
constexpr int kAmatLastSlot = 66;
// The format of a slot, or null for a gap (for tests of the message lengths).
const char *amatSlotFormat(int slot);
