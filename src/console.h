// The console operations of the dialogue, each platform with its own
// implementation of them.
#ifndef CONSOLE_H
#define CONSOLE_H

// Makes every insertion into standard output reach it at once, in one
// write, and readies standard input for the line reads. Called before
// anything is read or written, the answers to the options included.
void preparaconsole();

// Clears the console and puts the cursor home.
void puliscischermo();

// Writes the press-any-key message and waits for one key.
void pausa();

// Waits for one key press and returns its code, 0 to 255, without echo and
// without waiting for Enter; EOF when there is no key to be had.
int leggitasto();

// The exit status of a program that ends by itself: 0 when everything
// written to standard output reached it, else 1, once the failure has been
// named on standard error in one line.
int statouscita();

#endif
