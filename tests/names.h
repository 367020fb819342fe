// The names of parameterized tests: each parameter names itself, and a
// combination of parameters is named by its parts, one after the other.
#ifndef NAMES_H
#define NAMES_H

#include <ostream>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

// A parameter that carries its name.
template <class T>
auto nameof(const T &p) -> decltype(std::string(p.name))
{
	return p.name;
}

template <class... T>
std::string nameof(const std::tuple<T...> &p)
{
	return std::apply([](const auto &...part) { return (std::string() + ... + nameof(part)); }, p);
}

// For INSTANTIATE_TEST_SUITE_P.
template <class T>
std::string byname(const ::testing::TestParamInfo<T> &i)
{
	return nameof(i.param);
}

// A parameter shown by its name, in GoogleTest's messages too: GoogleTest
// prints a value with the << that argument-dependent lookup finds for it.
// A file that keeps its parameters in an unnamed namespace says
// using ::operator<< there.
template <class T>
auto operator<<(std::ostream &os, const T &p) -> decltype(nameof(p), os)
{
	return os << nameof(p);
}

#endif
