# Turns the file IN into a C++ source OUT that holds its bytes as an array.
file(READ ${IN} HEX HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," BODY "${HEX}")
file(WRITE ${OUT} "// Generated at build time from ${IN}.\n#include <cstddef>\nnamespace packed {\nextern const unsigned char swagger_json_data[] = {${BODY}0x00};\nextern const std::size_t swagger_json_size = sizeof(swagger_json_data) - 1;\n}\n")
