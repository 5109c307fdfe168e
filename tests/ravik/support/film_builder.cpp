/*
 * Assembles FILM resources byte by byte for tests. A FilmStream appends commands to its byte
 * vector, and a FilmBuilder collects named objects with their streams until build() writes them
 * out. Sizes and counts are computed unless a test overrides them.
 */
#include "ravik/support/film_builder.h"

#include "ravik/support/rxa_builder.h"

FilmStream& FilmStream::cmd(int16_t opcode, std::initializer_list<int16_t> params)
{
    // The size covers its own word and the opcode: at(5) writes the words 6, 3 and 5.
    return sized_cmd((int16_t)(4 + 2 * params.size()), opcode, params);
}

FilmStream& FilmStream::sized_cmd(int16_t size, int16_t opcode, std::initializer_list<int16_t> params)
{
    RxaPutLe16(bytes, (uint16_t)size);
    RxaPutLe16(bytes, (uint16_t)opcode);
    for (int16_t p : params) RxaPutLe16(bytes, (uint16_t)p);
    return *this;
}

FilmStream& FilmStream::byte_cmd(int16_t opcode, std::initializer_list<uint8_t> params)
{
    // Byte parameters count once each, so the four of fade() give a size of 8.
    RxaPutLe16(bytes, (uint16_t)(4 + params.size()));
    RxaPutLe16(bytes, (uint16_t)opcode);
    bytes.insert(bytes.end(), params.begin(), params.end());
    return *this;
}

FilmStream& FilmStream::raw(std::initializer_list<uint8_t> more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
}

FilmBuilder& FilmBuilder::object(const std::string& type, const std::string& name, int16_t kind,
                                 const FilmStream& stream)
{
    // The stream's bytes are copied, so commands appended to it later don't reach this object.
    objects_.push_back(Object{type, name, kind, stream.bytes, false, 0});
    return *this;
}

FilmBuilder& FilmBuilder::declared_length(int16_t n)
{
    // Without an object there is nothing to override, and the call is ignored.
    if (!objects_.empty()) {
        objects_.back().has_declared = true;
        objects_.back().declared = n;
    }
    return *this;
}

std::vector<uint8_t> FilmBuilder::build() const
{
    std::vector<uint8_t> out;
    RxaPutLe16(out, (uint16_t)version_);
    RxaPutLe16(out, (uint16_t)length_);
    RxaPutLe16(out, (uint16_t)(has_count_ ? count_ : (int16_t)objects_.size()));
    for (const Object& o : objects_) {
        // Short types are padded with blanks but short names with zeros; longer ones are cut, and
        // an eight-character name has no terminator.
        for (int i = 0; i < 4; ++i) out.push_back(i < (int)o.type.size() ? (uint8_t)o.type[i] : (uint8_t)' ');
        for (int i = 0; i < 8; ++i) out.push_back(i < (int)o.name.size() ? (uint8_t)o.name[i] : 0);
        RxaPutLe32(out, 0);
        RxaPutLe16(out, (uint16_t)o.kind);
        RxaPutLe16(out, 0);
        RxaPutLe16(out, (uint16_t)(o.has_declared ? o.declared : (int16_t)o.stream.size()));
        out.insert(out.end(), o.stream.begin(), o.stream.end());
    }
    return out;
}
