#include "common/fields.hpp"

namespace selmora::demo {

const nlohmann::json* FieldReader::present(const std::string& name, bool required) {
    const nlohmann::json* value = raw(name);
    if (value == nullptr || value->is_null()) {
        if (required && m_body.is_object())
            add(name, "Field required: " + name + ".", "missing");
        return nullptr;
    }
    return value;
}

std::optional<std::string> FieldReader::text_or(const std::string& name, bool required) {
    const nlohmann::json* value = present(name, required);
    if (value == nullptr)
        return std::nullopt;
    if (!value->is_string()) {
        add(name, name + " must be text.", "string_type");
        return std::nullopt;
    }
    return value->get<std::string>();
}

std::optional<double> FieldReader::number(const std::string& name, bool required) {
    const nlohmann::json* value = present(name, required);
    if (value == nullptr)
        return std::nullopt;
    if (!value->is_number()) {
        add(name, name + " must be a number.", "float_type");
        return std::nullopt;
    }
    return value->get<double>();
}

std::optional<bool> FieldReader::boolean(const std::string& name, bool required) {
    const nlohmann::json* value = present(name, required);
    if (value == nullptr)
        return std::nullopt;
    if (!value->is_boolean()) {
        add(name, name + " must be true or false.", "bool_type");
        return std::nullopt;
    }
    return value->get<bool>();
}

} // namespace selmora::demo
