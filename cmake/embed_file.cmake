# Writes the bytes of IN as a char array into OUT, exposed as vell::assets::SYMBOL.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){32})" "\\1\n" body "${body}")
file(WRITE ${OUT} "#include <string_view>\nnamespace {\nconst char data[] = {\n${body}'\\0'};\n}\nnamespace vell::assets {\nextern const std::string_view ${SYMBOL};\nconst std::string_view ${SYMBOL}(data, ${size});\n}\n")
