# Corvath shell integration for zsh, loaded by our .zshenv in interactive shells: OSC 133 marks
# around prompts and commands (with the exit status), OSC 7 with the working directory and, per
# CORVATH_SHELL_FEATURES, the title (OSC 2) and a bar cursor at the prompt. Nothing here
# evaluates an environment value or command text; text sent to the terminal loses its control
# characters first.

(( ${+__corvath_loaded} )) && return
typeset -g __corvath_loaded=1 __corvath_ran=0

builtin autoload -Uz add-zsh-hook

# The text without C0, DEL and C1 characters.
__corvath_clean() {
  builtin emulate -L zsh
  builtin local LC_ALL=C.UTF-8
  REPLY=${1//[[:cntrl:]]/}
}

__corvath_report_cwd() {
  builtin emulate -L zsh
  builtin local LC_ALL=C dir=$PWD out= c
  builtin local -i i
  for (( i = 1; i <= ${#dir}; i++ )); do
    c=${dir[i]}
    if [[ $c == [A-Za-z0-9/._~-] ]]; then
      out+=$c
    else
      builtin printf -v c '%%%02X' "'$c"
      out+=$c
    fi
  done
  builtin local host=${HOST//[^A-Za-z0-9.-]/}
  builtin printf '\e]7;file://%s%s\a' $host $out
}

__corvath_title() {
  builtin emulate -L zsh
  builtin local REPLY
  __corvath_clean $1
  builtin printf '\e]2;%s\a' $REPLY
}

__corvath_precmd() {
  builtin local st=$?
  builtin emulate -L zsh
  if (( __corvath_ran )); then
    builtin printf '\e]133;D;%s\a' $st
    __corvath_ran=0
  fi
  __corvath_report_cwd
  [[ ,${CORVATH_SHELL_FEATURES-}, == *,title,* ]] && __corvath_title ${(%):-%~}
  case ,${CORVATH_SHELL_FEATURES-}, in
    *,cursor:blink,*) builtin printf '\e[5 q' ;;
    *,cursor:steady,*) builtin printf '\e[6 q' ;;
  esac
  builtin printf '\e]133;A\a'
  # The end-of-prompt mark, put back whenever the prompt was replaced.
  if [[ $PS1 != *$'\e]133;B\a'* ]]; then
    PS1=$PS1$'%{\e]133;B\a%}'
  fi
}

__corvath_preexec() {
  builtin emulate -L zsh
  __corvath_ran=1
  [[ ,${CORVATH_SHELL_FEATURES-}, == *,cursor:* ]] && builtin printf '\e[0 q'
  [[ ,${CORVATH_SHELL_FEATURES-}, == *,title,* ]] && __corvath_title $1
  builtin printf '\e]133;C\a'
}

add-zsh-hook precmd __corvath_precmd
add-zsh-hook preexec __corvath_preexec
