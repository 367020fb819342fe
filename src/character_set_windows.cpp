// On Windows a refused argument is taken again from the command line in
// UTF-16, and written as the user typed it. The C runtime's argv, in the
// ANSI code page, has already lost what that page cannot hold.
#include "character_set.h"

#include <cstring>
#include <iostream>
#include <vector>

#include <windows.h>

// A string of UTF-16 in the ANSI code page, as Windows makes argv of the
// command line: with its nearest letters for those the page lacks.
static std::string inansi(const wchar_t *testo, int lunghezza, DWORD modo, BOOL *mancante)
{
	int n = WideCharToMultiByte(CP_ACP, modo, testo, lunghezza, nullptr, 0, nullptr, mancante);
	std::string ansi(n > 0 ? n : 0, '\0');
	if (n > 0)
		WideCharToMultiByte(CP_ACP, modo, testo, lunghezza, ansi.data(), n, nullptr, mancante);
	return ansi;
}

// The command line of Windows split into its arguments, by the shell's
// own CommandLineToArgvW; nullptr where it cannot be had. The shell's DLL
// is loaded only for a refusal, from the system's folder alone, so that
// the program starts without it and no DLL of the same name elsewhere is
// ever taken for it.
static wchar_t **argomentidiwindows(int &quanti)
{
	using divisore = wchar_t **(WINAPI *)(const wchar_t *, int *);
	HMODULE shell = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
	if (shell == nullptr)
		return nullptr;
	divisore dividi = reinterpret_cast<divisore>(reinterpret_cast<void *>(GetProcAddress(shell, "CommandLineToArgvW")));
	return dividi != nullptr ? dividi(GetCommandLineW(), &quanti) : nullptr;
}

std::u16string argomentolargo(int k, const char *argomento)
{
	int quanti = 0;
	wchar_t **argomenti = argomentidiwindows(quanti);
	std::u16string largo;

	// The shell's split and the runtime's may differ on quotes: the
	// argument counts only where it is the runtime's own.
	if (argomenti != nullptr && k < quanti &&
	    inansi(argomenti[k], -1, 0, nullptr) == std::string(argomento) + '\0') {
		largo.assign(reinterpret_cast<const char16_t *>(argomenti[k]));
	} else {
		int n = MultiByteToWideChar(CP_ACP, 0, argomento, -1, nullptr, 0);
		std::vector<wchar_t> daansi(n > 0 ? n : 1, L'\0');
		if (n > 0)
			MultiByteToWideChar(CP_ACP, 0, argomento, -1, daansi.data(), n);
		largo.assign(reinterpret_cast<const char16_t *>(daansi.data()));
	}
	LocalFree(argomenti);
	return largo;
}

static int console(HANDLE uscita)
{
	DWORD modo;
	return GetConsoleMode(uscita, &modo) != 0;
}

int portaerrore(char32_t c)
{
	if (console(GetStdHandle(STD_ERROR_HANDLE)) || GetACP() == CP_UTF8)
		return 1;
	wchar_t unita[2];
	int lunghezza = 1;
	if (c > 0xffff) {
		unita[0] = static_cast<wchar_t>(0xd800 + ((c - 0x10000) >> 10));
		unita[1] = static_cast<wchar_t>(0xdc00 + ((c - 0x10000) & 0x3ff));
		lunghezza = 2;
	} else {
		unita[0] = static_cast<wchar_t>(c);
	}
	BOOL mancante = FALSE;
	std::string ansi = inansi(unita, lunghezza, WC_NO_BEST_FIT_CHARS, &mancante);
	return !ansi.empty() && !mancante;
}

void scrivierrore(const std::u16string &riga)
{
	HANDLE errore = GetStdHandle(STD_ERROR_HANDLE);

	if (console(errore)) {
		std::wstring testo;
		for (char16_t c : riga) {
			if (c == u'\n')
				testo += L'\r';
			testo += static_cast<wchar_t>(c);
		}
		for (std::size_t fatti = 0; fatti < testo.size();) {
			DWORD scritti = 0;
			if (!WriteConsoleW(errore, testo.data() + fatti, static_cast<DWORD>(testo.size() - fatti), &scritti,
			                   nullptr) || scritti == 0)
				return;
			fatti += scritti;
		}
		return;
	}
	// The runtime's text mode writes each newline as CR LF.
	std::string ansi = inansi(reinterpret_cast<const wchar_t *>(riga.data()), static_cast<int>(riga.size()), 0,
	                          nullptr);
	std::cerr << ansi;
}
