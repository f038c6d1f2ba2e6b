# Turns the file IN into a C++ source OUT that holds its bytes as an array NS::NAME_data
# of NAME_size bytes (and a final 0); by default packed::swagger_json_data.
if(NOT DEFINED NAME)
  set(NAME swagger_json)
endif()
if(NOT DEFINED NS)
  set(NS packed)
endif()
file(READ ${IN} HEX HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," BODY "${HEX}")
file(WRITE ${OUT} "// Generated at build time from ${IN}.\n#include <cstddef>\nnamespace ${NS} {\nextern const unsigned char ${NAME}_data[] = {${BODY}0x00};\nextern const std::size_t ${NAME}_size = sizeof(${NAME}_data) - 1;\n}\n")
